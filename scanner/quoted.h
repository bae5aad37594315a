#pragma once

#include <string>

// An argument as error messages show it: in double quotes, with quotes, backslashes and every
// byte that is not printable ASCII escaped (\n, \t, \xHH), and cut after a few dozen bytes, so
// that no argument can break a message's line, send terminal escapes or flood the log.
std::string quoted(const std::string& argument);
