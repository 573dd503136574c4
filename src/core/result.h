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

// Evaluates a Result expression; on failure returns its text from the enclosing
// function, otherwise yields the value.
#define TRY(expression)                                                   \
    __extension__({                                                                 \
        auto _tervak_try_result = (expression);                           \
        if (!_tervak_try_result) [[unlikely]]                             \
            return ::tervak::failure(std::move(_tervak_try_result).error()); \
        std::move(_tervak_try_result).value();                            \
    })

// Like TRY, but the failure text is wrapped with a prefix of the caller's.
#define TRY_WITH_PREFIX(prefix, expression)                                        \
    __extension__({                                                                          \
        auto _tervak_try_result = (expression);                                    \
        if (!_tervak_try_result) [[unlikely]]                                      \
            return ::tervak::failure(std::string(prefix) + _tervak_try_result.error()); \
        std::move(_tervak_try_result).value();                                     \
    })
