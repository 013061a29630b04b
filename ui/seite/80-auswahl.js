// The selections of the result tabs, the footer and the one delete flow (to be built).

function auswahl() {
  return [];
}

function aktionZeigen() {}

function listenKlick() {}

function aktionVerdrahten() {}
