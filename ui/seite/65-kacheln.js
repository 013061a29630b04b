// The treemap and the legend of the file kinds (to be built).

async function kachelnLaden() {}

function kachelZeichnen() {}

function artenLegende() {}

function kachelVerdrahten() {}
