#pragma once

// One packet reader's target: the input, brought to the form's shape, loaded
// through LoadFromStream and, when accepted, every cell read and checked.

#include "FuzzSupport.h"

namespace Fuzz {

inline int LoadPacket(const QByteArray& packet)
{
    TClientDataSet ds;
    if (!Load(packet, ds))
        CheckLoaded(ds);
    return 0;
}

// An XML input without its own declaration gets the form's.
inline QByteArray WithDeclaration(QByteArray input, const char* declaration)
{
    if (!input.startsWith("<?xml") && !input.startsWith("\xEF\xBB\xBF"))
        input.prepend(declaration);
    return input;
}

} // namespace Fuzz
