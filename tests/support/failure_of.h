#pragma once

#include "base/result.h"

#include <string>

namespace tervak::test {

// The failure text of a result, or "" for a success, for comparing in one line.
template<class T>
std::string failure_of(Result<T> const& result)
{
    return result ? std::string() : result.error();
}

} // namespace tervak::test
