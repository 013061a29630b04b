// The folder tree and the helpers of the virtual lists (to be built).

async function baumNeu() {}

function baumZeichnen() {}

function baumVerdrahten() {}
