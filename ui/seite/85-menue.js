// The context menu (to be built).

function menueZu() {}

function menueVerdrahten() {}
