#include "platform/CmdUI.h"

#include <QAction>
#include <QActionGroup>

void CCmdUI::SetRadio(bool on) {
    // Qt draws the radio mark only for an action of an exclusive group; a group of one that
    // may stay unchecked keeps the mark under this handler's control alone.
    if (action.actionGroup() == nullptr) {
        auto* group = new QActionGroup(&action);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        group->addAction(&action);
    }
    action.setCheckable(true);
    action.setChecked(on);
}
