/*
 * Turns the updater's command line into its five paths by searching the whole list once per flag,
 * so the flags may come in any order and the first failure ends the reading.
 */
#include "self_management/updater/updater_arguments.h"

#include "core/text_trim.h"

namespace tervak::self_management {

Result<std::string> required_arg(std::span<std::string const> arguments, std::string_view flag)
{
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] != flag)
            continue;
        // The bounds test comes first, as it guards the access after it. Only the flag's first
        // occurrence counts: a blank value there fails even if the flag is repeated later with a
        // good one.
        if (index + 1 >= arguments.size() || core::is_blank(arguments[index + 1]))
            return failure("Missing value for " + std::string(flag));
        return arguments[index + 1];
    }
    return failure("Missing required argument " + std::string(flag));
}

Result<UpdaterArguments> read_updater_arguments(std::span<std::string const> arguments)
{
    UpdaterArguments values;
    values.source = TRY(required_arg(arguments, "--source"));
    values.target = TRY(required_arg(arguments, "--target"));
    values.workdir = TRY(required_arg(arguments, "--workdir"));
    values.backup = TRY(required_arg(arguments, "--backup"));
    values.confirmation = TRY(required_arg(arguments, "--confirmation"));
    return values;
}

} // namespace tervak::self_management
