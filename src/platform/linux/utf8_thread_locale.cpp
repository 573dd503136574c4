/*
 * Switches the calling thread to a UTF-8 locale for the lifetime of an object and then puts the
 * former one back. Both ends must run on the same thread, as uselocale acts on its caller only.
 */
#include "platform/utf8_thread_locale.h"

#include <initializer_list>

#include <locale.h>

namespace tervak::platform {

namespace {

locale_t new_utf8_locale()
{
    // C.UTF-8 is always there on Debian; the others cover systems without it.
    for (char const* name : { "C.UTF-8", "C.utf8", "en_US.UTF-8" }) {
        // Without a base locale, the categories other than LC_CTYPE are those of "C".
        if (locale_t const made = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)))
            return made;
    }
    return static_cast<locale_t>(nullptr);
}

} // namespace

Utf8ThreadLocale::Utf8ThreadLocale()
{
    locale_t const utf8 = new_utf8_locale();
    if (utf8 == static_cast<locale_t>(nullptr))
        return;
    locale_t const previous = uselocale(utf8);
    if (previous == static_cast<locale_t>(nullptr)) {
        freelocale(utf8);
        return;
    }
    // Set only after the switch worked; otherwise the destructor has nothing to undo.
    m_utf8 = utf8;
    m_previous = previous;
}

Utf8ThreadLocale::~Utf8ThreadLocale()
{
    if (m_utf8 == nullptr)
        return;
    // Switched back first, since a locale still in use must not be freed.
    uselocale(static_cast<locale_t>(m_previous));
    freelocale(static_cast<locale_t>(m_utf8));
}

} // namespace tervak::platform
