// The clean-up page (to be built).

async function aufraeumenZeigen() {}
