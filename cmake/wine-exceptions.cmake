# Tests that hold on Windows but not under wine. The Windows test run leaves
# them out and gives them the label windows-real, for a real Windows machine
# (ctest -L windows-real).
set(TARNWICK_WINE_EXCEPTIONS
    # Asio's IOCP shutdown hangs under wine once clients left mid-answer.
    LimitsTest.SurvivesClientsLeavingMidAnswer
    # wine keeps no access control lists, so no file is private there.
    CredentialFileTest.SavedFileIsPrivateAndAlone)
