/*
 * Converts the message to UTF-8 at construction, so what() can return a lasting pointer.
 */
#include "StreamException.h"

using namespace Stream;

StreamException::StreamException(int code, const QString& msg) : d_code(code), d_msg(msg), d_utf8(msg.toUtf8()) {}
