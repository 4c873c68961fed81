"""velquon-screens: screens of data, clocks and now playing on the panel, from a TOML file."""
