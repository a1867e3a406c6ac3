#pragma once

#include "platform/DialogTemplate.h"

// Dialog 100, the About box.
const DialogTemplate& AboutBoxTemplate();
// Dialog 131, the options dialog.
const DialogTemplate& OptionsTemplate();
