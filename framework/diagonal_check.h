// diagonal_check: holds a model to its diagonalAC declaration. With
// diagonalAC = 1 the sweep multiplies with A and C as diagonals, so an
// entry written off their diagonal would be ignored without a word; the
// checking kernels look at each A and C block the sweep is about to use
// and end the run naming the entry. Armed by the start-up sequence before
// each phase; runband and scheme 1's Newton iteration take their kernels
// through diagonal_check_kernels at the start of every iteration.
#ifndef DORVANTIC_DIAGONAL_CHECK_H
#define DORVANTIC_DIAGONAL_CHECK_H

#include "lufacv.h"

// Checks the next Newton iteration's blocks (when diagonalAC is set).
void diagonal_check_arm();

// The kernels for one Newton iteration: `kernels` themselves, or, in the
// first iteration after diagonal_check_arm (in every iteration of a build
// with assertions), kernels that first check the A block in mulSubA and
// the C block in mulC for a non-zero entry off the diagonal, then call
// those of `kernels`. An entry found ends the run with trOffDiagonal.
const LufacvSweep *diagonal_check_kernels(const LufacvSweep *kernels);

#endif
