"""Labelled histories as people keep them: a year or two of one account's statement, every
row with the date, the narration the bank printed, the payee, and the category and merchant
its owner gave it. The same histories on every run (fixed seeds).

Each history is one bank's style and language: a US card and checking account, a UK
current account, an Indian savings account (UPI, NEFT, IMPS, ATM), a French and a German
current account. What makes labelling them hard is in each:
- payees that print as a short code (`PC`, `NB`, `E.D.F.`, `C`) or with a digit (`BOSS1`);
- bills paid every month on about the same day;
- payees with several narration shapes (`STATE TAX & FINANC PYMT`, `FEDERAL TAXPYMT`);
- one word under several categories (`CHECKING`, `CREDIT`, `STORES`, city names);
- the same payee labelled two ways (Amazon as Shopping or Books);
- one text under many labels (`Cash Retrait distributeur`);
- merchants seen once; reference numbers, card numbers and dates in the narrations.
"""

import datetime
import random

# A payee: (weight, narration shapes, category, merchant, payee as printed). A shape is a
# format string with {ref} (a reference number), {card}, {city}, {day}. A category may be a
# list of (share, category) for a payee its owner labels two ways.


def _ref(rng):
    return str(rng.randrange(10**9, 10**12))


def fill(rng, shape, cities):
    return shape.format(ref=_ref(rng), card=f"{rng.randrange(10000):04d}", city=rng.choice(cities),
                        day=f"{rng.randint(1, 28):02d}/{rng.randint(1, 12):02d}",
                        short=f"{rng.randrange(1000, 9999)}", code=f"{rng.choice('ABCDEFGHJK')}{rng.randrange(10**5):05d}")


US_CITIES = ["CHICAGO IL", "EVANSTON IL", "OAK PARK IL", "NEW YORK NY", "BROOKLYN NY"]
US = {
    "cities": US_CITIES,
    "monthly": [
        (1, ["NETFLIX.COM NETFLIX.COM CA"], "Subscriptions", "Netflix", "NETFLIX.COM"),
        (3, ["COMCAST CABLE COMM {short}"], "Utilities", "Comcast", "COMCAST"),
        (1, ["ONLINE TRANSFER TO LANDLORD LLC REF #{ref}"], "Housing", "Rent", "LANDLORD LLC"),
        (15, ["PAYROLL ACME CORP DIR DEP {ref}"], "Income", "Acme Corp", "ACME CORP"),
        (20, ["CAPITAL ONE CREDIT CARD PYMT {ref}"], "Transfers", "Capital One", "CAPITAL ONE"),
        (28, ["MONTHLY MAINTENANCE FEE CHECKING"], "Fees", "Bank", "MONTHLY MAINTENANCE FEE"),
        (10, ["STATE FARM INSURANCE {short}"], "Insurance", "State Farm", "STATE FARM"),
    ],
    "payees": [
        (30, ["SQ *KIN SOY {city}", "KIN SOY {city}"], "Eating out", "Kin Soy", "KIN SOY"),
        (40, ["WHOLEFDS MKT {short} {city}", "WHOLE FOODS MARKET {city}"], "Groceries", "Whole Foods", "WHOLE FOODS"),
        (25, ["JEWEL OSCO {short} {city}"], "Groceries", "Jewel Osco", "JEWEL OSCO"),
        (30, ["AMAZON MKTP US*{code}", "AMZN Mktp US*{code}", "AMAZON.COM*{code} AMZN.COM/BILL WA"],
         [(0.7, "Shopping"), (0.3, "Books")], "Amazon", "AMAZON"),
        (25, ["UBER TRIP HELP.UBER.COM", "UBER *TRIP {code} HELP.UBER.COM CA"], "Transport", "Uber", "UBER"),
        (20, ["LOU MALNATIS RESTAURANT {city}"], "Eating out", "Lou Malnatis", "LOU MALNATIS"),
        (15, ["PARKING METER {short} {city}", "CHICAGO PARKING METERS"], "Transport", "Parking", "PARKING"),
        (15, ["SHELL OIL {short} {city}"], "Fuel", "Shell", "SHELL"),
        (10, ["CVS/PHARMACY #{short} {city}"], "Health", "CVS", "CVS"),
        (8, ["TARGET {short} {city}", "TARGET.COM"], "Shopping", "Target", "TARGET"),
        (6, ["STATE TAX & FINANC PYMT", "FEDERAL TAXPYMT {ref}", "IRS USATAXPYMT {ref}"], "Taxes", "Government", "TAX"),
        (6, ["ONLINE TRANSFER FROM CHECKING {ref}", "ONLINE TRANSFER TO SAVINGS {ref}"], "Transfers", "Savings", "TRANSFER"),
        (5, ["CHECKING INTEREST PAID"], "Income", "Bank", "INTEREST"),
        (6, ["BOSS1 BARBER {city}"], "Personal care", "Boss1", "BOSS1"),
        (6, ["PC"], "Shopping", "PC Richard", "PC"),
        (8, ["ATM WITHDRAWAL {short} {city}"], "Cash", "ATM", "ATM"),
        (5, ["CREDIT UNION LOAN PMT {ref}"], "Loan", "Credit Union", "CREDIT UNION"),
    ],
}

UK_CITIES = ["LONDON", "CROYDON", "MANCHESTER", "LEEDS"]
UK = {
    "cities": UK_CITIES,
    "monthly": [
        (1, ["DIRECT DEBIT PAYMENT TO BRITISH GAS REF {ref}"], "Utilities", "British Gas", "BRITISH GAS"),
        (1, ["STANDING ORDER TO MR J SMITH RENT"], "Housing", "Rent", "MR J SMITH"),
        (25, ["FASTER PAYMENT RECEIVED FROM ACME LTD SALARY"], "Income", "Acme Ltd", "ACME LTD"),
        (5, ["DIRECT DEBIT PAYMENT TO VIRGIN MEDIA REF {ref}"], "Utilities", "Virgin Media", "VIRGIN MEDIA"),
        (12, ["DIRECT DEBIT PAYMENT TO COUNCIL TAX REF {ref}"], "Taxes", "Council", "COUNCIL TAX"),
        (18, ["NB"], "Fees", "Bank", "NB"),
    ],
    "payees": [
        (50, ["CARD PAYMENT TO TESCO STORES {short} ON {day}", "TESCO STORES {short} {city}"], "Groceries", "Tesco", "TESCO STORES"),
        (25, ["CARD PAYMENT TO SAINSBURYS S/MKTS ON {day}"], "Groceries", "Sainsburys", "SAINSBURYS"),
        (15, ["CARD PAYMENT TO BOOTS STORES {short} ON {day}"], "Health", "Boots", "BOOTS"),
        (20, ["CARD PAYMENT TO PRET A MANGER ON {day}"], "Eating out", "Pret", "PRET A MANGER"),
        (20, ["CARD PAYMENT TO TFL TRAVEL CH ON {day}", "TFL.GOV.UK/CP {city}"], "Transport", "TfL", "TFL"),
        (10, ["CARD PAYMENT TO PC WORLD {short} ON {day}"], "Electronics", "PC World", "PC WORLD"),
        (8, ["CASH WITHDRAWAL AT HSBC {city} ON {day}", "CASH WITHDRAWAL AT BARCLAYS {city} ON {day}"], "Cash", "ATM", "CASH"),
        (10, ["CARD PAYMENT TO AMAZON.CO.UK ON {day}", "AMAZON UK MARKETPLACE {code}"], [(0.6, "Shopping"), (0.4, "Books")],
         "Amazon", "AMAZON"),
        (8, ["CARD PAYMENT TO WH SMITH {city} ON {day}"], "Books", "WH Smith", "WH SMITH"),
        (6, ["CREDIT CARD REPAYMENT {ref}"], "Transfers", "Credit card", "CREDIT CARD"),
        (5, ["INTEREST CREDIT"], "Income", "Bank", "INTEREST"),
    ],
}

IN_CITIES = ["BANGALORE", "MUMBAI", "PUNE", "CHENNAI"]
INDIA = {
    "cities": IN_CITIES,
    "monthly": [
        (1, ["NEFT-ICIC0DC0099-ACME TECHNOLOGIES PVT LTD-SALARY", "NEFT-{code}-ACME TECHNOLOGIES-SALARY"], "Income",
         "Acme Technologies", "ACME TECHNOLOGIES"),
        (3, ["NACH-DR-HDFC LTD-EMI {ref}", "ACH D- HDFC LTD EMI {ref}"], "Loan", "HDFC Home Loan", "HDFC LTD"),
        (5, ["NEFT-RENT-MR S KUMAR {ref}"], "Housing", "Landlord", "S KUMAR"),
        (7, ["UPI/DR/{ref}/AIRTEL/YESB/airtel@ybl/Recharge"], "Utilities", "Airtel", "AIRTEL"),
        (10, ["BILLPAY BESCOM {ref}"], "Utilities", "BESCOM", "BESCOM"),
    ],
    "payees": [
        (40, ["UPI/DR/{ref}/SWIGGY/YESB/swiggy@ybl/Payment", "POS {short}XXXXXX{card} SWIGGY {city}"], "Eating out",
         "Swiggy", "SWIGGY"),
        (30, ["UPI/DR/{ref}/FRESHMART/HDFC/freshmart@okaxis/Payment"], "Groceries", "FreshMart", "FRESHMART"),
        (25, ["UPI/DR/{ref}/BIGBASKET/ICIC/bigbasket@icici/Payment"], "Groceries", "BigBasket", "BIGBASKET"),
        (20, ["ATM WDL {card} {city}", "ATM CASH WDL {city} {card}"], "Cash", "ATM", "ATM"),
        (15, ["UPI/DR/{ref}/UBER INDIA/YESB/uber@axis/Payment"], "Transport", "Uber", "UBER"),
        (15, ["UPI/DR/{ref}/OLA CABS/YESB/ola@ybl/Payment"], "Transport", "Ola", "OLA"),
        (10, ["UPI/DR/{ref}/AMAZON PAY/YESB/amazon@apl/Payment", "POS {short}XXXXXX{card} AMAZON PAY INDIA {city}"],
         [(0.6, "Shopping"), (0.4, "Books")], "Amazon", "AMAZON"),
        (10, ["IMPS/P2A/{ref}/MOM/SBIN"], "Family", "Mom", "MOM"),
        (8, ["POS {short}XXXXXX{card} APOLLO PHARMACY {city}"], "Health", "Apollo Pharmacy", "APOLLO"),
        (6, ["UPI/DR/{ref}/INDIAN OIL/SBIN/iocl@sbi/Payment"], "Fuel", "Indian Oil", "INDIAN OIL"),
        (5, ["INT.PD {day}"], "Income", "Bank interest", "INT.PD"),
    ],
}

FR_CITIES = ["PARIS", "LYON", "NANTES"]
FRANCE = {
    "cities": FR_CITIES,
    "monthly": [
        (5, ["PRLV SEPA E.D.F. {ref}", "E.D.F."], "Logement", "EDF", "E.D.F."),
        (1, ["VIR SEPA SALAIRE ACME SAS {ref}"], "Revenus", "Acme", "ACME SAS"),
        (3, ["PRLV SEPA FREE MOBILE {ref}"], "Telecom", "Free", "FREE MOBILE"),
        (4, ["VIR PERMANENT LOYER SCI DUPONT"], "Logement", "Loyer", "SCI DUPONT"),
        (8, ["PRLV SEPA MAIF {ref}"], "Assurance", "MAIF", "MAIF"),
        (27, ["FRAIS TENUE DE COMPTE"], "Frais bancaires", "Banque", "FRAIS"),
    ],
    "payees": [
        (40, ["CB CARREFOUR {day} {city}", "PAIEMENT CB CARREFOUR MARKET {day}"], "Alimentation", "Carrefour", "CARREFOUR"),
        (25, ["CB MONOPRIX {day}", "PAIEMENT CB MONOPRIX {city}"], "Alimentation", "Monoprix", "MONOPRIX"),
        (25, ["Cash Retrait distributeur"],
         [(0.45, "Retrait"), (0.15, "Alimentation"), (0.1, "Loisirs"), (0.1, "Cadeaux"), (0.1, "Transport"),
          (0.1, "Restaurant")], "Especes", "RETRAIT"),
        (15, ["CB SNCF INTERNET {day}"], "Transport", "SNCF", "SNCF"),
        (12, ["CB LA BOULANGERIE {day}"], "Restaurant", "Boulangerie", "BOULANGERIE"),
        (10, ["C"], "Divers", "Cheque", "C"),
        (10, ["CB FNAC {city} {day}"], [(0.5, "Loisirs"), (0.5, "Livres")], "Fnac", "FNAC"),
        (8, ["CB PHARMACIE DU CENTRE {day}"], "Sante", "Pharmacie", "PHARMACIE"),
        (6, ["CB TOTAL ACCESS {city} {day}"], "Transport", "Total", "TOTAL"),
    ],
}

DE_CITIES = ["BERLIN", "MUENCHEN", "HAMBURG"]
GERMANY = {
    "cities": DE_CITIES,
    "monthly": [
        (1, ["GEHALT ACME GMBH {ref}"], "Einkommen", "Acme GmbH", "ACME GMBH"),
        (3, ["DAUERAUFTRAG MIETE HAUSVERWALTUNG MEIER"], "Wohnen", "Miete", "HAUSVERWALTUNG MEIER"),
        (5, ["LASTSCHRIFT VODAFONE GMBH {ref}"], "Telefon", "Vodafone", "VODAFONE"),
        (15, ["LASTSCHRIFT STADTWERKE {city} {ref}"], "Wohnen", "Stadtwerke", "STADTWERKE"),
        (20, ["LASTSCHRIFT ALLIANZ VERSICHERUNG {ref}"], "Versicherung", "Allianz", "ALLIANZ"),
    ],
    "payees": [
        (40, ["KARTENZAHLUNG REWE SAGT DANKE {short}", "REWE MARKT GMBH {city}"], "Lebensmittel", "Rewe", "REWE"),
        (30, ["KARTENZAHLUNG EDEKA {city} {short}"], "Lebensmittel", "Edeka", "EDEKA"),
        (20, ["KARTENZAHLUNG DM DROGERIE {city}"], "Drogerie", "dm", "DM DROGERIE"),
        (20, ["BARGELDAUSZAHLUNG GA {short} {city}"], "Bargeld", "Geldautomat", "GA"),
        (12, ["KARTENZAHLUNG DB VERTRIEB GMBH {city}"], "Reisen", "Deutsche Bahn", "DB VERTRIEB"),
        (10, ["KARTENZAHLUNG AMAZON EU SARL {code}"], [(0.6, "Einkaufen"), (0.4, "Buecher")], "Amazon", "AMAZON"),
        (8, ["KARTENZAHLUNG BAECKEREI {city}"], "Essen", "Baeckerei", "BAECKEREI"),
        (6, ["KARTENZAHLUNG SHELL {city}"], "Auto", "Shell", "SHELL"),
    ],
}

ONCE = {  # merchants seen once, printed in the history's style
    "us": ["SQ *{name} {city}", "{name} {short} {city}"],
    "uk": ["CARD PAYMENT TO {name} ON {day}"],
    "india": ["UPI/DR/{ref}/{name}/YESB/{handle}@ybl/Payment"],
    "fr": ["CB {name} {day}"],
    "de": ["KARTENZAHLUNG {name} {city}"],
}
ONCE_NAMES = [("BLUE DOOR CAFE", "Eating out"), ("MIKES HARDWARE", "Shopping"), ("SUNRISE FLORIST", "Gifts"),
              ("CITY MUSEUM", "Leisure"), ("GOLDEN WOK", "Eating out"), ("PIZZA NAPOLI", "Eating out"),
              ("ZEN YOGA", "Health"), ("NORTH FACE", "Shopping"), ("LEGO STORE", "Gifts"), ("ROSE GARDEN", "Gifts"),
              ("HAPPY PAWS VET", "Pets"), ("STAR CINEMA", "Leisure"), ("OLD TOWN TAILOR", "Shopping"),
              ("HARBOR KAYAKS", "Leisure"), ("NOODLE BAR 88", "Eating out"), ("DR PATEL DENTAL", "Health")]

HISTORIES = [("us", US, 1800, 11), ("uk", UK, 1200, 12), ("india", INDIA, 900, 13), ("fr", FRANCE, 700, 14),
             ("de", GERMANY, 400, 15)]


def label_of(rng, category):
    if isinstance(category, list):
        roll, total = rng.random(), 0.0
        for share, name in category:
            total += share
            if roll < total:
                return name
        return category[-1][1]
    return category


def history(name, bank, rows, seed):
    """Rows (date, narration, payee, category, merchant) in date order, about `rows` of them."""
    rng = random.Random(seed)
    start = datetime.date(2023, 1, 1)
    months = 24 if rows > 1000 else 12
    out = []
    for month in range(months):
        first = datetime.date(start.year + (start.month - 1 + month) // 12, (start.month - 1 + month) % 12 + 1, 1)
        for day, shapes, category, merchant, payee in bank["monthly"]:
            out.append((first.replace(day=day), fill(rng, rng.choice(shapes), bank["cities"]), payee,
                        label_of(rng, category), merchant))
    weights = [payee[0] for payee in bank["payees"]]
    days = months * 30
    while len(out) < rows:
        date = start + datetime.timedelta(days=rng.randrange(days))
        if rng.random() < 0.04:
            name_of, category = rng.choice(ONCE_NAMES)
            shop = f"{name_of} {rng.choice(['', 'II', '& CO', 'LLC'])}".strip()
            narration = rng.choice(ONCE[name]).replace("{name}", shop).replace("{handle}", shop.split()[0].lower())
            out.append((date, fill(rng, narration, bank["cities"]), shop, category, name_of.title()))
            continue
        _, shapes, category, merchant, payee = rng.choices(bank["payees"], weights)[0]
        out.append((date, fill(rng, rng.choice(shapes), bank["cities"]), payee, label_of(rng, category), merchant))
    out.sort(key=lambda row: row[0])
    return out


def histories():
    """(name, rows) of every history."""
    return [(name, history(name, bank, rows, seed)) for name, bank, rows, seed in HISTORIES]
