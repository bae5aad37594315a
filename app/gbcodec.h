#pragma once

#include <QString>

class QTextCodec;

// The process-wide GB18030 codec. Chinese texts that code sets at run time are kept as GB18030
// bytes and decoded through it, so the source stays independent of the compiler's charset.
extern QTextCodec* gbCodec;

// Decodes a GB18030 text of the program.
QString gbText(const char* gb18030);
