// Listens for receivers being plugged in. Linux reports no arrivals this
// way, so the callback is never called there.
#pragma once

#include <functional>
#include <memory>

namespace vantor {

class ListenImpl {
public:
    [[nodiscard]] virtual bool Listen() = 0;
    virtual ~ListenImpl() = default;
};

class ListenImplLinux : public ListenImpl {
public:
    explicit ListenImplLinux(std::function<void()> onConnect) : onConnect_(std::move(onConnect)) {}
    // Nothing is registered on Linux, so listening always succeeds and onConnect_ is stored but
    // never called.
    bool Listen() override { return true; }
    void SetOnConnectCallback(std::function<void()> onConnect) { onConnect_ = std::move(onConnect); }

private:
    std::function<void()> onConnect_;
};

class UsbConnectListener {
public:
    // Wraps a member function of target; target must outlive the listener, since only its pointer
    // is kept.
    template <class Target>
    UsbConnectListener(Target *target, void (Target::*function)())
        : impl_(std::make_unique<ListenImplLinux>(bind(target, function)))
    {
    }

    [[nodiscard]] bool Listen() { return impl_->Listen(); }
    template <class Target>
    void SetOnConnectCallback(Target *target, void (Target::*function)())
    {
        impl_->SetOnConnectCallback(bind(target, function));
    }

private:
    template <class Target>
    static std::function<void()> bind(Target *target, void (Target::*function)())
    {
        // Captures the object pointer and the member pointer by value; calling the result runs
        // target->function().
        return [target, function] { (target->*function)(); };
    }

    // Typed as the Linux implementation rather than ListenImpl so that SetOnConnectCallback, which
    // the base lacks, can be reached.
    std::unique_ptr<ListenImplLinux> impl_;
};

} // namespace vantor
