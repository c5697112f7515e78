#pragma once

#include "core/Problem.h"

// Answers a problem of a structure build as Create structure does: a line that
// does not parse, or a creation refused, ends the step (raises its error); a
// refused definition shows the notice "Exception on field NAME" and the build
// goes on; a field the engine refuses is left to the creation's own words.
void AnswerStructureProblem(const TProblem& problem);
