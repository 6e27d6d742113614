/*
 * Runs the posted questions one at a time on a single worker thread, in the order posted, and
 * sends their answers back to the owner's thread in batches. answered() queues each answer and
 * schedules deliverAnswers() only when the queue was empty.
 */
#include "receiverquestions.h"

namespace skrib {

ReceiverQuestions::ReceiverQuestions(QObject *parent) : QObject(parent), m_thread([this] { run(); }) {}

ReceiverQuestions::~ReceiverQuestions()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void ReceiverQuestions::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.size() < kMostWaiting) {
            m_waiting.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    qWarning("the receiver has %zu questions waiting: one more is answered unasked", kMostWaiting);
    // This runs outside the lock because the job calls answered(), which takes the same mutex.
    job(false);
}

void ReceiverQuestions::answered(std::function<void()> answer)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // A delivery that is already scheduled also takes the answers that come after it, so one
        // queued call serves several answers.
        wake = m_answers.empty();
        m_answers.push_back(std::move(answer));
    }
    if (wake)
        QMetaObject::invokeMethod(this, "deliverAnswers", Qt::QueuedConnection);
}

void ReceiverQuestions::deliverAnswers()
{
    std::deque<std::function<void()>> answers;
    {
        std::lock_guard lock(m_mutex);
        // The answers run unlocked, so an answer may ask again without deadlocking.
        answers.swap(m_answers);
    }
    for (const std::function<void()> &answer : answers)
        answer();
}

void ReceiverQuestions::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        job(true);
    }
}

} // namespace skrib
