#include "fakes/FakeDesktop.h"

namespace {
class CountedToken final : public KeepAwakeToken
{
public:
    explicit CountedToken(std::shared_ptr<int> held) : held(std::move(held)) { ++*this->held; }
    ~CountedToken() override { --*held; }

private:
    std::shared_ptr<int> held;
};
} // namespace

std::unique_ptr<KeepAwakeToken> FakeKeepAwake::begin(const QString &reason)
{
    if (!available)
        return nullptr;
    ++begun;
    lastReason = reason;
    return std::make_unique<CountedToken>(held);
}
