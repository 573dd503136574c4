#pragma once

#include <string>
#include <string_view>

namespace tervak::account {

// The body with the value of every member named "auth", at any depth,
// replaced by the secret mask as a JSON string. The scan is lexical and
// forgiving, so that a body the strict reader refuses (a key given twice,
// a broken or cut-off document) still leaves no token in a log: a value runs
// to its closing quote or bracket, a bare value to the next "," "}" or "]",
// and an unfinished one to the end of the body.
std::string mask_auth_members(std::string_view body);

} // namespace tervak::account
