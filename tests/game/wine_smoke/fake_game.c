/* A tiny Windows stand-in for the game, built with mingw-w64 for the Wine
 * smoke run. It writes what it was started with (its arguments and the
 * launcher's two variables) to "smoke-record.txt" in its working folder, then
 * waits until a file "smoke-release" appears there (at most two minutes) and
 * exits with code 0. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv)
{
    FILE* record = fopen("smoke-record.txt.partial", "wb");
    if (record == NULL)
        return 3;
    for (int index = 0; index < argc; ++index)
        fprintf(record, "argv %s\n", argv[index]);
    char const* user_id = getenv("TERVAK_USER_ID");
    char const* token = getenv("TERVAK_LAUNCH_TOKEN");
    fprintf(record, "TERVAK_USER_ID=%s\n", user_id ? user_id : "(unset)");
    fprintf(record, "TERVAK_LAUNCH_TOKEN=%s\n", token ? token : "(unset)");
    fclose(record);
    MoveFileExA("smoke-record.txt.partial", "smoke-record.txt", MOVEFILE_REPLACE_EXISTING);
    for (int waited = 0; waited < 2400; ++waited) {
        if (GetFileAttributesA("smoke-release") != INVALID_FILE_ATTRIBUTES)
            return 0;
        Sleep(50);
    }
    return 4;
}
