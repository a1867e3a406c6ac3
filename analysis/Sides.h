#pragma once

// What the faces parallel to the flow are for the reference and the percolation check: walls
// that refuse every move through them, as the walk has them, or periodic, each face joined to the
// opposite one, as a sample cut from a larger body is often modelled. (A mirror across the faces
// gives the walls' balance: a move reflected back exchanges with its own cell.)
enum class Sides { Walls, Periodic };
