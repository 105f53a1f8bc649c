/*
 * Repeats the coding of a frame until its result is zero, taking odd results as too big and other
 * non-zero results as room for a lower QP. A lowered attempt goes to the scratch buffer, so output
 * at QP 30 survives a failed try at 29, and the state still describes QP 30.
 */
#include "avc_encoder/library/AvcFrameFitting.h"

#include <cstring>

void avciFitFrame(const avciFitSteps& steps, avciFrameContext* f, uint8_t* output, uint8_t* scratch,
                  size_t headerBytes, size_t frameBytes, int r, avciFitState* st) {
  int qp = st->qp;
  bool raised = false;
  uint8_t* target = output;
  st->result = r;
  if (r == 0) f->qp = int8_t(qp);
  while (r != 0) {
    if (r & 1) {
      if (qp >= 51) {
        f->qp = 51;
        st->atMaximum = true;
        break;
      }
      raised = true;
      if (st->lowerings > 0) {
        // The output still holds the attempt before the lowering, which fit.
        if (steps.restored) steps.restored(steps.context);
        break;
      }
      if ((r & 4) && !st->pass1Made) {
        qp = steps.estimate(steps.context);
        st->pass1Made = true;
        st->lowerAllowed = false;
      } else {
        ++qp;
        ++st->raises;
      }
    } else {
      if (qp <= 0) break;
      if ((r & 4) && !st->pass1Made) {
        qp = steps.estimate(steps.context);
        st->pass1Made = true;
        st->lowerAllowed = false;
      } else {
        --qp;
        st->lowerAllowed = false;
        ++st->lowerings;
        // The header goes along because a scratch attempt that fits is copied back whole, over the
        // output's header too.
        std::memcpy(scratch, target, headerBytes);
        target = scratch;
        if (steps.lowered) steps.lowered(steps.context);
      }
    }
    // After a raise no lowering is allowed, or the loop could swing back to a QP that did not fit.
    r = steps.code(steps.context, target, qp, st->lowerAllowed && !raised ? 1 : 0);
    if (target == output) {
      st->result = r;
      st->qp = qp;
    }
    if (r == 0) {
      if (target != output) std::memcpy(output, scratch, frameBytes);
      st->result = 0;
      st->qp = qp;
      f->qp = int8_t(qp);
    }
  }
}
