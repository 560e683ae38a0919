"use strict";
// The panel of the program's window, in a browser: the state pushed by the program over a WebSocket
// (the JSON lines of its control interface, a message a line), and presses sent back the same way.
(function () {
  const AskedGivesUpMs = 5000;
  const ReconnectMs = 2000;

  const panel = document.getElementById("panel");
  const linkLine = document.getElementById("link");
  const errorLine = document.getElementById("error");
  const followingLine = document.getElementById("following");
  const groups = {
    antenna: { box: document.getElementById("antennas"), caption: (name, n) => name || "Ant " + n },
    radio: { box: document.getElementById("radios"), caption: (name, n) => name || "Radio " + n },
    split: { box: document.getElementById("splits"), caption: (name, n) => "TX " + n },
  };

  // The token, when the page's address carries one after "#token=": a fragment is never sent to
  // the server, so it shows in no log.
  const token = new URLSearchParams(location.hash.replace(/^#/, "")).get("token");

  let socket = null;
  let state = null;
  let asked = null; // { key, value, timer }: sent, not yet shown by the box
  const pending = []; // what each awaited {"ok":...} answers, in order

  function send(request, what) {
    if (!socket || socket.readyState !== WebSocket.OPEN) {
      showError("No connection to the program");
      return false;
    }
    pending.push(what);
    socket.send(JSON.stringify(request));
    return true;
  }

  function showError(text) {
    errorLine.textContent = text;
    errorLine.hidden = !text;
  }

  function clearAsked() {
    if (asked) clearTimeout(asked.timer);
    asked = null;
  }

  function buttonsFor(key, names, count) {
    const group = groups[key];
    const wanted = [];
    for (let n = 1; n <= count; ++n) wanted.push(group.caption(names[n - 1], n));
    const have = Array.from(group.box.children);
    if (have.length === wanted.length && have.every((b, i) => b.textContent === wanted[i])) return have;
    group.box.textContent = "";
    return wanted.map((caption, i) => {
      const button = document.createElement("button");
      button.type = "button";
      button.id = key + "-" + (i + 1);
      button.textContent = caption;
      button.setAttribute("aria-pressed", "false");
      button.addEventListener("click", () => press(key, i + 1));
      group.box.appendChild(button);
      return button;
    });
  }

  function press(key, value) {
    showError("");
    const request = { set: {} };
    request.set[key] = value;
    if (!send(request, { key: key, value: value })) return;
    clearAsked();
    asked = { key: key, value: value, timer: setTimeout(() => { clearAsked(); render(); }, AskedGivesUpMs) };
    render();
  }

  function megahertz(hz) {
    return (hz / 1e6).toFixed(3) + " MHz";
  }

  function followingText(s) {
    if (!("following" in s)) return "";
    const parts = ["Band following " + (s.following ? "on" : "paused")];
    (s.rigs || []).forEach((rig, i) => {
      const name = (s.radios || [])[i] || "Radio " + (i + 1);
      if (!rig) parts.push(name + ": no answer");
      else parts.push(name + ": " + (rig.band || "outside the bands") + ", " + megahertz(rig.frequency));
    });
    if (s.held && s.held.antenna) {
      const names = s.antennas || [];
      parts.push((names[s.held.antenna - 1] || "Ant " + s.held.antenna) + " waits for transmit to end");
    }
    return parts.join(" · ");
  }

  function render() {
    const s = state || { link: { up: false, reason: "Connecting…" }, antennas: [], radios: [] };
    const known = s.link.up && s.antenna !== null && s.antenna !== undefined;
    panel.classList.toggle("unknown", !known);
    linkLine.classList.toggle("down", !s.link.up);
    linkLine.textContent = s.link.up ? "Link: up" : "Link down: " + (s.link.reason || "no answer from the box");

    const antennaCount = s.antennas.length;
    const shown = {
      antenna: buttonsFor("antenna", s.antennas, antennaCount),
      radio: buttonsFor("radio", s.radios, s.radios.length),
      split: buttonsFor("split", [], Math.min(antennaCount, 6)),
    };
    for (const key of Object.keys(shown)) {
      shown[key].forEach((button, i) => {
        const lit = known && key !== "split" && s[key] === i + 1;
        const isAsked = asked !== null && asked.key === key && asked.value === i + 1;
        button.setAttribute("aria-pressed", lit ? "true" : "false");
        button.classList.toggle("asked", isAsked);
        button.title = isAsked ? "Asked; the box has not shown it yet" : "";
      });
    }
    document.getElementById("power").classList.toggle("on", !!s.power);
    document.getElementById("send").classList.toggle("on", known && !!s.send);
    document.getElementById("splitled").classList.toggle("on", known && !!s.split);
    const following = followingText(s);
    followingLine.textContent = following;
    followingLine.hidden = !following;
  }

  function onState(next) {
    state = next;
    if (asked && (!next.link.up || (asked.key !== "split" && next[asked.key] === asked.value) ||
                  (asked.key === "split" && asked.answered))) {
      clearAsked();
    }
    render();
  }

  function onAnswer(answer) {
    const what = pending.shift();
    if (answer.ok) {
      if (what && what.key === "split" && asked && asked.key === "split") asked.answered = true;
      return;
    }
    if (what && asked && what.key === asked.key && what.value === asked.value) clearAsked();
    showError(what && what.token ? "The program refused the token: " + answer.error
                                 : "Not done: " + (answer.error || "refused"));
    render();
  }

  function connect() {
    socket = new WebSocket("ws://" + location.host + "/ws");
    socket.addEventListener("open", () => {
      pending.length = 0;
      showError("");
      if (token) send({ token: token }, { token: true });
      send({ watch: true }, { watch: true });
    });
    socket.addEventListener("message", (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      if (message.state) onState(message.state);
      else if ("ok" in message) onAnswer(message);
    });
    socket.addEventListener("close", () => {
      socket = null;
      clearAsked();
      state = { link: { up: false, reason: "no connection to the program" },
                antennas: state ? state.antennas : [], radios: state ? state.radios : [] };
      render();
      setTimeout(connect, ReconnectMs);
    });
  }

  render();
  connect();
})();
