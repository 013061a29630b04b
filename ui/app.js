"use strict";
// The page's one gateway to the back end and its start-up: ask the presets, then show the window.
const BRUECKE = window.shell;

function rufe(befehl, argumente) {
  return BRUECKE.core.invoke(befehl, argumente);
}

async function start() {
  try {
    const vorgaben = await rufe("vorgaben");
    if (vorgaben.theme) document.documentElement.setAttribute("data-theme", vorgaben.theme);
    if (vorgaben.lang) document.documentElement.lang = vorgaben.lang;
  } catch (_) {
    // without presets the page keeps the web view's language and the system's colours
  }
  try {
    await BRUECKE.window.current().show();
  } catch (_) {
    // the window stays as it is
  }
}

start();
