#pragma once

#include <QString>
#include <memory>

#include "specimen/SpecimenFile.h"

class QWidget;

// The specimens a lattice of the options dialog can hold: its rows, and its columns from the
// fewest it reaches to the most, less the reservoir and the exit column.
SpecimenLimits DesktopSpecimenLimits();

// The specimen of the segmented image at path, phases told apart as quellane-batch does without
// options: of two grey levels the brighter is pore; an image of one level is all pore when
// white, all solid when black. An image that cannot serve (unreadable, damaged, of other
// levels, too large or too small) is reported in a message box owned by owner, and the answer
// is null.
std::unique_ptr<Specimen> ReadMicrostructure(QWidget* owner, const QString& path);
