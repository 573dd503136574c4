#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace tervak::net {

// The tester's own manifest address, trimmed of white space and normalised.
// Fails with "Введите корректный полный HTTPS URL manifest" when the text is
// not an absolute URL, and with "Custom manifest должен быть HTTPS URL без
// учётных данных" when it is not https or carries a user name or password.
Result<std::string> validate_custom_manifest_url(std::string_view text);

// Accepts an absolute https URL without credentials, the text taken as it
// stands. Fails with "Некорректный <label>: <parser's error>" when it is not
// a URL, and with "<label> должен быть HTTPS URL без учётных данных" otherwise.
Result<void> validate_https_url(std::string_view label, std::string_view text);

} // namespace tervak::net
