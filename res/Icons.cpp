/*
 * Picks compiled-in XPM data by exact icon id and pixel size, without scaling; the arrays have
 * static storage, so callers free nothing.
 */
#include "res/Icons.h"

#include "res/ResourceIds.h"

namespace {
#include "res/icon128.xpm"
#include "res/icon128_16.xpm"
#include "res/icon133.xpm"
}  // namespace

const char* const* IconImage(int id, int size) {
    if (id == IdrMainFrame && size == 32) {
        return Icon128Xpm;
    }
    if (id == IdrMainFrame && size == 16) {
        return Icon128SmallXpm;
    }
    if (id == IdiAbout && size == 32) {
        return Icon133Xpm;
    }
    return nullptr;
}
