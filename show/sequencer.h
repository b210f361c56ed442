// The show: the set-up after the music has started and the six scenes in their order.
#pragma once

void RunShow();
