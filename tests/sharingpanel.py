#!/usr/bin/python3
"""The panel's page in headless chromium, against the program's sharing server on a simulated box.

Run by tst_it_sharingbrowser, which owns the box and the server and does what this script asks of
it: each request is one line on stdout ("ask <what>"), answered by one line on stdin.
Usage: sharingpanel.py PORT [SCREENSHOT_DIR]
"""
import json
import os
import socket
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

GENEROUS = 20


def ask(what):
    print("ask " + what, flush=True)
    answer = sys.stdin.readline().strip()
    if not answer.startswith("yes"):
        raise AssertionError("harness: %s -> %s" % (what, answer))
    return answer[3:].strip()


def json_client(port):
    """A second client of the JSON lines, as a logger or a script would be."""
    conn = socket.create_connection(("127.0.0.1", port), timeout=GENEROUS)
    reader = conn.makefile("r", encoding="utf-8")

    def request(obj):
        conn.sendall((json.dumps(obj) + "\n").encode())
        return json.loads(reader.readline())

    return conn, request


def main():
    port = int(sys.argv[1])
    shots = sys.argv[2] if len(sys.argv) > 2 else ""
    profile = tempfile.TemporaryDirectory(prefix="vorlane-chromium-")
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-extensions",
                "--user-data-dir=" + profile.name, "--window-size=1280,900"):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    wait = WebDriverWait(driver, GENEROUS)
    try:
        def pressed(button_id):
            return driver.find_element(By.ID, button_id).get_attribute("aria-pressed") == "true"

        def lit_buttons():
            return [b.get_attribute("id") for b in driver.find_elements(By.CSS_SELECTOR, "button")
                    if b.get_attribute("aria-pressed") == "true"]

        conn, request = json_client(port)
        want = request({"get": "state"})["state"]

        # The page loads and shows the box as the simulator has it: antenna 1, radio 1.
        driver.get("http://127.0.0.1:%d/" % port)
        wait.until(lambda d: pressed("antenna-1") and pressed("radio-1"))
        antennas = [b.text for b in driver.find_elements(By.CSS_SELECTOR, "#antennas button")]
        radios = [b.text for b in driver.find_elements(By.CSS_SELECTOR, "#radios button")]
        assert antennas == want["antennas"], (antennas, want["antennas"])
        assert radios == want["radios"], (radios, want["radios"])
        assert len(antennas) == 6 and len(radios) == 3
        assert sorted(lit_buttons()) == ["antenna-1", "radio-1"], lit_buttons()
        assert driver.find_element(By.ID, "link").text == "Link: up"
        assert "on" in driver.find_element(By.ID, "power").get_attribute("class").split()
        assert "unknown" not in driver.find_element(By.ID, "panel").get_attribute("class").split()
        # Nothing the page's policy refused (an inline script or style, a fetch elsewhere).
        problems = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
        assert not problems, problems
        if shots:
            for width in (360, 1280):
                driver.set_window_size(width, 900)
                driver.save_screenshot(os.path.join(shots, "panel-%d.png" % width))
            driver.set_window_size(1280, 900)

        # A click puts K3 on the wire, and the page shows the box's answer.
        ask("clear")
        driver.find_element(By.ID, "antenna-3").click()
        ask("wire K3")
        wait.until(lambda d: pressed("antenna-3") and not pressed("antenna-1"))

        # By keyboard: Tab reaches the buttons in order, Enter presses.
        driver.find_element(By.ID, "antenna-3").send_keys(Keys.TAB)
        focused = driver.switch_to.active_element
        assert focused.get_attribute("id") == "antenna-4", focused.get_attribute("id")
        if shots:
            driver.save_screenshot(os.path.join(shots, "panel-focus.png"))
        ask("clear")
        focused.send_keys(Keys.ENTER)
        ask("wire K4")
        wait.until(lambda d: pressed("antenna-4"))

        # A change at the box shows: the simulator switched, and a second client's press.
        ask("sim set antenna 5")
        wait.until(lambda d: pressed("antenna-5") and not pressed("antenna-4"))
        assert request({"set": {"radio": 2}}) == {"ok": True}
        wait.until(lambda d: pressed("radio-2") and not pressed("radio-1"))

        # The asked look: a press the box has not shown yet is amber, not lit.
        ask("hold")
        driver.find_element(By.ID, "antenna-2").click()
        wait.until(lambda d: "asked" in d.find_element(By.ID, "antenna-2").get_attribute("class").split())
        assert not pressed("antenna-2")
        if shots:
            driver.save_screenshot(os.path.join(shots, "panel-asked.png"))
        ask("release")
        wait.until(lambda d: pressed("antenna-2")
                   and "asked" not in d.find_element(By.ID, "antenna-2").get_attribute("class").split())

        # A refused press says why and writes nothing.
        ask("gate Bloqueado: a emitir")
        ask("clear")
        driver.find_element(By.ID, "radio-3").click()
        wait.until(lambda d: d.find_element(By.ID, "error").is_displayed())
        error = driver.find_element(By.ID, "error").text
        assert "Bloqueado: a emitir" in error, error
        assert not pressed("radio-3") and pressed("radio-2")
        assert "asked" not in driver.find_element(By.ID, "radio-3").get_attribute("class").split()
        ask("nothing sent")
        ask("gate off")

        # The link down shows with its reason, and no button lit: the unknown drawing.
        ask("stop")
        wait.until(lambda d: "down" in d.find_element(By.ID, "link").get_attribute("class").split())
        link = driver.find_element(By.ID, "link").text
        assert link.startswith("Link down: ") and len(link) > len("Link down: "), link
        wait.until(lambda d: lit_buttons() == [])
        assert "unknown" in driver.find_element(By.ID, "panel").get_attribute("class").split()
        assert "on" not in driver.find_element(By.ID, "power").get_attribute("class").split()
        if shots:
            driver.save_screenshot(os.path.join(shots, "panel-down.png"))
            driver.set_window_size(360, 900)
            driver.save_screenshot(os.path.join(shots, "panel-down-360.png"))
        conn.close()
    finally:
        driver.quit()
    print("done", flush=True)


if __name__ == "__main__":
    main()
