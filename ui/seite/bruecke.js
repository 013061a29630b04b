// The page's two hosts: the window shell's bridge to the back end, and the document.

export const BRUECKE = window.shell;

export function $(id) {
  return document.getElementById(id);
}

export function rufe(befehl, argumente) {
  return argumente === undefined ? BRUECKE.core.invoke(befehl) : BRUECKE.core.invoke(befehl, argumente);
}
