// A password typed at a terminal, for a tool that was given none: the
// terminal does not show it while it is typed.
#ifndef TOOLS_SECRETS_TERMINALSECRET_H_
#define TOOLS_SECRETS_TERMINALSECRET_H_

#include <functional>
#include <string>

namespace toolsecrets {

// Writes `prompt` to the terminal `fd`, reads one line from it with the
// echo turned off, and gives the terminal its settings back (also when the
// program is interrupted or ended by a signal meanwhile).  The line, without
// its end, goes to `secret`; false, with the reason in `error`, when `fd` is
// no terminal or the input ends before a line.
bool PromptSecret(int fd, const std::string& prompt, std::string* secret, std::string* error);

// Asks for a password: the typed line into `secret`, or false with the
// reason in `error`.
using SecretPrompt = std::function<bool(std::string* secret, std::string* error)>;

// PromptSecret on the process's controlling terminal when standard input is
// a terminal, so that a user at a keyboard is asked; empty otherwise (input
// from a file or a pipe, a program started by another one), where a prompt
// would wait for an answer that nobody gives.
SecretPrompt TerminalPrompt(const std::string& prompt);

}  // namespace toolsecrets

#endif  // TOOLS_SECRETS_TERMINALSECRET_H_
