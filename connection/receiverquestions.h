// The service's questions to its receiver (device information, power-down
// mode, diagnostics, the LED): each waits for the receiver's answer, so they
// run one after the other on a thread of their own, in the order asked, and
// their answers come back on the thread of the object that owns this one
// (the service's main thread), which never waits for the receiver.
//
// Threads: ask() from the owner's thread; the questions on the questions'
// thread; the answers, queued, on the owner's thread. The destructor waits
// for the question under way (at most the receiver's reply time-out) and
// drops the others; their answers never come.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace skrib {

class ReceiverQuestions : public QObject {
    Q_OBJECT
public:
    // Questions waiting beyond this many are answered at once, unasked, with
    // the answer's default (a failure): a client that asks without end never
    // holds the receiver's answers for the others.
    static constexpr std::size_t kMostWaiting = 64;

    explicit ReceiverQuestions(QObject *parent = nullptr);
    ~ReceiverQuestions() override;

    // Runs question() on the questions' thread, then answer(its result) on
    // this object's thread. Answer must be default-constructible, its
    // default meaning "not answered".
    template <class Answer>
    void ask(std::function<Answer()> question, std::function<void(const Answer &)> answer)
    {
        post([this, question = std::move(question), answer = std::move(answer)](bool asked) {
            Answer result = asked ? question() : Answer{};
            answered([answer, result] { answer(result); });
        });
    }

private slots:
    // Runs the answers that came (the owner's thread).
    void deliverAnswers();

private:
    // A job is told whether it may ask (false: the queue was full).
    using Job = std::function<void(bool asked)>;
    void post(Job job);
    void run();
    // Hands an answer to the owner's thread: through the queue under the
    // mutex, so that the hand-over is seen by the tools that check threads;
    // the event that wakes the owner carries nothing.
    void answered(std::function<void()> answer);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_waiting;
    std::deque<std::function<void()>> m_answers;
    bool m_stopping = false;
    std::thread m_thread;  // last: started once the rest is there
};

} // namespace skrib
