/* Selectors that only the stand-in host serves, beside those of the host's
   published interface (EntryPoints.h). They are for test builds alone (the
   test twin of plugin/testhooks), never for a deliverable: 4D, like the
   stand-in host for any selector it does not know, answers them with
   eER_CallNotImplemented and nothing else, so a twin loaded by 4D simply
   never fails an allocation. Numbers above every published one, which are
   all negative. */
#ifndef PELLWICK_STANDIN_SELECTORS_H
#define PELLWICK_STANDIN_SELECTORS_H

/* Whether the plug-in's next allocation of its own should fail: the host
   answers 1 or 0 in fParam1. */
#define SI_SHOULD_FAIL_ALLOCATION 30001

#endif
