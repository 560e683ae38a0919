#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP relay of our own between the program and rigctld. A thread passes bytes both ways and
// stamps, on the bench's monotonic clock, every answer to the PTT question ("t") as it passes on
// to the program: that is when the program can know the rig's PTT.
class TcpTap
{
public:
    struct Reading
    {
        int64_t ns = 0;
        bool on = false;
    };

    TcpTap() = default;
    ~TcpTap();

    TcpTap(const TcpTap &) = delete;
    TcpTap &operator=(const TcpTap &) = delete;

    // Listens on 127.0.0.1 (a free port) for the program, and connects each of its connections
    // to rigctld on 127.0.0.1:upstreamPort. False with *error set otherwise.
    bool start(quint16 upstreamPort, QString *error);
    void stop();

    // The address the program is given instead of rigctld's own.
    QString address() const;
    std::vector<Reading> pttReadings() const;

private:
    void run();
    void dropConnection();
    void scanQuestions(const char *bytes, size_t size);
    void scanAnswers(const char *bytes, size_t size, int64_t ns);

    quint16 m_upstream = 0;
    quint16 m_port = 0;
    int m_listener = -1;
    int m_program = -1;
    int m_rig = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::vector<Reading> m_readings;

    // Relay thread only: the questions whose answers are due, in order, and the partial lines.
    std::deque<std::string> m_asked;
    std::string m_question;
    std::string m_answer;
};
