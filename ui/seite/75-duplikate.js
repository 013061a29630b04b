// The duplicates (to be built).

function dupEreignis() {}

function dupZeichnen() {}

function dupVerdrahten() {}

async function dupLaden() {}

function dupUmschalten() {
  return false;
}
