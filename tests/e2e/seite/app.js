"use strict";
// Collects the events "zahl" and the dropped files and says when it is ready; the window stays
// hidden.
window.gesehen = [];
window.abgelegt = [];
Promise.all([
  window.shell.event.listen("zahl", (e) => window.gesehen.push(e.payload)),
  window.shell.event.listen("shell:drop", (e) => window.abgelegt.push(e.payload)),
]).then(() => { window.bereit = true; });
