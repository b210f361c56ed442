// The six scenes of the show, in the order the sequencer runs them.
#pragma once

void RunPictureReveal();   // A: the opening picture, band by band
void RunGlassCubes();      // B: two cubes of refracting glass over the picture
void RunLitLogos();        // C: three logos lit as reliefs by a moving light
void RunScrollerFlight();  // D: the cloud scroller and the terrain flight
void RunBallRing();        // E: the ring of lit spheres
void RunRippleField();     // F: the ripple field and the closing fades
