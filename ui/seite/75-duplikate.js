// The duplicates (to be built).

function dupEreignis() {}

function dupZeichnen() {}

function dupVerdrahten() {}
