// The largest files (to be built).

async function dateienLaden() {}

function dateienZeichnen() {}

function dateiZeile() {
  return "";
}

function dateienVerdrahten() {}
