// CODES: the framework's termination codes with their texts, and the
// solver's ConvCode values and thresholds; every name and text derives
// from this list. Users define both TERM(name, code, text) and
// CONV(name, value) (one of them empty) before including it, as
// dorvantic.h (termination codes) and nl3bandv.h (ConvCode) do.
//
// TERM: exitTR's first argument and, where the code has one fixed text,
// its second. An empty text means the caller composes the message (said
// per code). A base (trSignal, trUpdateOther) is combined with a number.
TERM(trCompleted, 0, "Completed successfully")
TERM(trSteadyCompleted, 0, "Steady-state run completed successfully")
// Allocation or set-up failure; the text names what failed.
TERM(trSetupFailed, -1, "")
TERM(trIllegalInput, -2, "Correct the illegal input value(s) and rerun!")
TERM(trDateTooLong, -3, "DATELEN in DateLen must be increased")
TERM(trNoSteadyState, -4,
     "Convergence not achieved;\n\t\t  change the initial guess for the steady-state solution")
// Immediate exits of the input phase (exit_at_once); the text is in msgBuf.
TERM(trInputExit, -5, "")
// The text is this format with the name of the first file whose writing failed.
TERM(trOutputLost, -6, "Writing into the output file %s failed; the output is incomplete")
// A file that could not be created (its data went to a standard stream):
// this format with the file name, the reason and the stream.
TERM(trOutputDiverted, -6, "The output file '%s' could not be created (%s); its data went to %s")
// A time step too short to advance t (at or below its rounding level): the
// text is this format with the step, the time unit, t and the unit.
TERM(trNoAdvance, -7, "The time step %.6e %s no longer advances t = %.17g %s")
TERM(trInversionFailed, -8, "Inversion failed in runband/lufac")
TERM(trNotFinite, -9, "cresidT or fresidT not finite")
// Scheme 1 cut its step down to the rounding level of t (error test or
// Newton failures); the text names t, the step and the worst unknown.
TERM(trStepRounding, -10, "")
// Further signals during the orderly end ended the process at once.
TERM(trForcedEnd, -11,
     "Ended at once by repeated signals during the orderly end; the output files may be incomplete")
// A model that declares diagonalAC = 1 wrote an entry of A or C off the
// diagonal: the format takes node, equation, block, row, column, value,
// unknown and the node of that unknown.
TERM(trOffDiagonal, -12, "Node %d, equation %d: evalf wrote %c[%d][%d] = %g (by unknown %d of node %d) off the diagonal, but the model declares diagonalAC = 1; set diagonalAC = 0 for full A and C blocks")
// Signal s ends the run with 100 + s; the text is "(s) " and the signal's.
TERM(trSignal, 100, "")
// The input dialogue's quit or bye: the code and text of Ctrl+C.
TERM(trQuit, 102, "(2) Interrupted by user")
// A negative result r of update_Other ends the run with 1000 - r.
TERM(trUpdateOther, 1000, "Termination requested from update_Other at this time")

// CONV: ConvCode, the result of a runband call, and its thresholds.
CONV(convConverged, 1.)         // converged; above it: stalled, cresidT/CresidPREC
CONV(convSteadyMax, 10.)        // a steady solve with 0 <= ConvCode <= this is the steady state
CONV(convStepMax, 100.)         // a time step attempt with 0 <= ConvCode <= this is accepted
CONV(convRunning, -1.)          // during a call
CONV(convInversionFailed, -8.)  // a block inversion failed
CONV(convNotFinite, -9.)        // fresidT or cresidT not finite
CONV(convNotHeld, -10.)         // converged, but a bound holds an unknown its equation pushes away
CONV(convNoCall, -99.)          // no call since initNL3BANDV
// Stalled: from this iteration on, cresidT >= convStallRatio * the previous one.
CONV(convStallIter, 3)
CONV(convStallRatio, 0.9999)
