def test_version_banner(cwcheck):
    r = cwcheck("-version")
    assert r.code == 0
    assert r.out.startswith("Chronwell Check 5.2.b.20240101\n")
