// Closes a switch over a union: the compiler refuses the call while a member
// is left unhandled.
export function assertNever(value: never): never {
    throw new Error(`Unexpected value: ${JSON.stringify(value)}`);
}
