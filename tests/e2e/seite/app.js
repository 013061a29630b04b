"use strict";
// Collects the events "zahl" and says when it is ready; the window stays hidden.
window.gesehen = [];
window.shell.event.listen("zahl", (e) => window.gesehen.push(e.payload)).then(() => { window.bereit = true; });
