#!/usr/bin/python3
"""Parses metrics text with the Prometheus Python client, for vek-triage's tests.

    metrics_probe.py FILE

Reads FILE with the client's parser of the text format that node_exporter's textfile collector
reads, and with its OpenMetrics parser (which also wants the closing "# EOF"). Prints, for each
parser, one line per metric family: "text|openmetrics NAME TYPE SAMPLES". A text either parser
refuses ends with status 1 and the parser's complaint. Exit status 3: the client is not installed.
"""
import sys

try:
    from prometheus_client.openmetrics.parser import (
        text_string_to_metric_families as openmetrics_families,
    )
    from prometheus_client.parser import text_string_to_metric_families as text_families
except ImportError as missing:
    print(f"python3-prometheus-client is not installed: {missing}", file=sys.stderr)
    sys.exit(3)


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        text = file.read()
    for name, parse in (("text", text_families), ("openmetrics", openmetrics_families)):
        try:
            families = list(parse(text))
        except Exception as refused:  # the parsers raise ValueError and others
            sys.exit(f"{name} parser: {refused}")
        for family in families:
            print(f"{name} {family.name} {family.type} {len(family.samples)}")


if __name__ == "__main__":
    main()
