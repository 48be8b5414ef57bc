"""The parts of tools/make_assets.py, one job a module."""
