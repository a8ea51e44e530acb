"""The error for a package put on sys.path as a zip: Python's own says "circular import"."""

import os


def refuse_if_zipped():
    """Raises a clear ImportError when this package is being imported from inside a zip file."""
    here = os.path.dirname(os.path.abspath(__file__))
    if os.path.isdir(here):
        return
    archive = here
    while archive and not os.path.isfile(archive):
        archive = os.path.dirname(archive)
    raise ImportError(
        "zivade is imported from inside the zip file %s: its compiled extension (zivade._core) cannot "
        "load from a zip. Install the wheel with pip into the environment instead (on a Dask cluster: "
        "on every worker, e.g. with distributed's PipInstall plugin; client.upload_file cannot ship it)"
        % (archive or here)
    )
