#pragma once

namespace tervak::platform {

// While it lives, the calling thread converts characters as UTF-8, whatever
// the process locale says: archive readers that turn stored names into the
// locale's encoding then keep Cyrillic names instead of refusing them. The
// thread's previous locale comes back when it goes. Where no UTF-8 locale is
// available, nothing changes.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale();
    ~Utf8ThreadLocale();
    Utf8ThreadLocale(Utf8ThreadLocale const&) = delete;
    Utf8ThreadLocale& operator=(Utf8ThreadLocale const&) = delete;

    // Whether the thread now uses a UTF-8 locale.
    bool active() const { return m_utf8 != nullptr; }

private:
    void* m_utf8 = nullptr;
    void* m_previous = nullptr;
};

} // namespace tervak::platform
