#pragma once

#include "linelist/LightStr.h"
#include "platform/core/runtime/TextFile.h"

// Writes every line followed by CR LF to the open file: the lines joined in batches large
// enough that the file is written in few pieces and small enough to stay in the processor's
// cache; a line longer than a batch goes on its own. Raises EInOutError as the file does.
void WriteLines(platform::TextFile& file, const TLightStrings& lines);
