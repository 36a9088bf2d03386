#!/usr/bin/env python3
"""Makes the demo's box-office database and the shop answer that goes with it.

The shows lie ahead of today and the performance labels are written from
their dates, so the demo works whatever the day it is run.

usage: demo_data.py SCHEMA_SQL DATABASE ORDERS_JSON
"""
import datetime
import json
import os
import sqlite3
import sys

MONTHS = ["Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet",
          "Août", "Septembre", "Octobre", "Novembre", "Décembre"]


def label(when):
    return "Le %d %s à %dH%02d" % (when.day, MONTHS[when.month - 1], when.hour, when.minute)


def add_show(db, show_id, title, when, tariffs):
    columns = {"showid": show_id, "title": title, "capacity": 200,
               "date": when.strftime("%Y-%m-%d %H:%M:%S"), "deleted": 0}
    for k, (name, price) in enumerate(tariffs, start=1):
        columns["pname%d" % k] = name
        columns["price%d" % k] = price
    names = ",".join(columns)
    marks = ",".join("?" for _ in columns)
    db.execute("INSERT INTO show (%s) VALUES (%s)" % (names, marks), list(columns.values()))


def line_item(when, package, price, quantity):
    return {"quantity": quantity, "price": price, "name": "Dîner-spectacle",
            "options": [{"option": "Séance", "selection": label(when)},
                        {"option": "Formule", "selection": package}],
            "customTextFields": []}


def order(number, status, created, first, last, phone, email, items):
    return {"number": number, "paymentStatus": status,
            "_dateCreated": created.strftime("%Y-%m-%dT%H:%M:%S.000Z"),
            "shippingInfo": {"pickupDetails": {"firstName": first, "lastName": last,
                                               "phone": phone, "email": email}},
            "totals": {"quantity": sum(i["quantity"] for i in items),
                       "total": sum(i["quantity"] * i["price"] for i in items),
                       "tax": 0, "subtotal": sum(i["quantity"] * i["price"] for i in items),
                       "discount": 0, "shipping": 0},
            "lineItems": items, "activities": [], "fulfillments": [], "refunds": []}


def main():
    schema, database, orders_path = sys.argv[1:4]
    today = datetime.datetime.now().replace(second=0, microsecond=0)
    first = (today + datetime.timedelta(days=10)).replace(hour=20, minute=30)
    second = (today + datetime.timedelta(days=24)).replace(hour=15, minute=0)
    missing = (today + datetime.timedelta(days=31)).replace(hour=20, minute=30)

    if os.path.exists(database):
        os.remove(database)
    db = sqlite3.connect(database)
    with open(schema, encoding="utf-8") as f:
        db.executescript(f.read())
    tariffs = [("Tarif Normal", 25), ("Tarif Réduit étudiant", 18),
               ("Tarif Enfant", 12), ("Wix RS", 11), ("Wix RS ZVK", 11),
               ("Wix RS QZW", 11)]
    add_show(db, 101, "Les Années Folles", first, tariffs)
    add_show(db, 102, "Les Années Folles (matinée)", second, tariffs)
    db.commit()
    db.close()

    created = today - datetime.timedelta(days=1)
    items = [
        order(5001, "PAID", created, "Camille", "Moreau", "+33612345678",
              "camille.moreau@example.fr",
              [line_item(first, "Spectacle Uniquement", 25, 2)]),
        order(5002, "PAID", created, "Élodie", "Garnier", "+33698765432",
              "elodie.garnier@example.com",
              [line_item(first, "Repas + Spectacle", 45, 2),
               line_item(second, "Enfant - 12 Ans", 12, 1)]),
        order(5003, "NOT_PAID", created, "Bernard", "Lefèvre", "0478123456",
              "b.lefevre@example.org",
              [line_item(first, "Spectacle Uniquement", 25, 4)]),
        order(5004, "PAID", created, "Jeanne", "Dupont", "0601020304",
              "jeanne.dupont@example.fr",
              [line_item(second, "Formule Découverte", 30, 2)]),
        order(5005, "PAID", created, "Paul", "Martin", "0605060708",
              "paul.martin@example.fr",
              [line_item(missing, "Spectacle Uniquement", 25, 1)]),
    ]
    answer = {"items": items, "currentPage": 0, "length": len(items), "pageSize": 100,
              "totalCount": len(items), "totalPages": 1, "partialIncludes": False,
              "query": {"collectionName": "Stores/Orders", "orderBy": [],
                        "invalidArguments": [], "included": []}}
    with open(orders_path, "w", encoding="utf-8") as f:
        json.dump(answer, f, ensure_ascii=False, indent=2)


if __name__ == "__main__":
    main()
