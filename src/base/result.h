#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tervak {

// A failure carries the system's own failure text, ready to be shown or wrapped
// with the caller's prefix.
template<class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> failure(std::string text)
{
    return std::unexpected<std::string>(std::move(text));
}

} // namespace tervak

#define TERVAK_CONCAT_INNER(a, b) a##b
#define TERVAK_CONCAT(a, b) TERVAK_CONCAT_INNER(a, b)

// Evaluates a Result expression; on failure returns its text from the enclosing
// function, otherwise yields the value. Each use has a variable of its own, so
// TRY(TRY(a)) nests.
#define TRY(expression) TERVAK_TRY_NAMED(TERVAK_CONCAT(_tervak_try_, __COUNTER__), expression)
#define TERVAK_TRY_NAMED(name, expression)                                                                   \
    __extension__({                                                                                          \
        auto name = (expression);                                                                            \
        if (!name) [[unlikely]]                                                                              \
            return ::tervak::failure(std::move(name).error());                                               \
        std::move(name).value();                                                                             \
    })

// Like TRY, but the failure text is wrapped with a prefix of the caller's.
#define TRY_WITH_PREFIX(prefix, expression)                                                                  \
    TERVAK_TRY_PREFIXED(TERVAK_CONCAT(_tervak_try_, __COUNTER__), prefix, expression)
#define TERVAK_TRY_PREFIXED(name, prefix, expression)                                                        \
    __extension__({                                                                                          \
        auto name = (expression);                                                                            \
        if (!name) [[unlikely]]                                                                              \
            return ::tervak::failure(std::string(prefix) + name.error());                                    \
        std::move(name).value();                                                                             \
    })
